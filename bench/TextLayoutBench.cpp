// Text layout and drawing beside Pango: filled in with the layout engine.
int main() { return 0; }

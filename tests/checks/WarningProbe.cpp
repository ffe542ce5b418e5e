// Compiled on its own by the "a warning fails the build" test with the project's options: the
// override below lacks its "override", which the test build must refuse to compile.
struct Shape {
    virtual ~Shape() = default;
    virtual int corners() const { return 0; }
};

struct Square : Shape {
    int corners() const { return 4; }
};

int cornersOfASquare() { return Square().corners(); }

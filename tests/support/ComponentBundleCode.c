/* The code of a test component bundle: an entry function that answers every call, and tells
   its own calls (selector 1) from the registry's by answering 4242. */
int QuorTestComponentEntry(const short* parameters, void* storage);

int QuorTestComponentEntry(const short* parameters, void* storage)
{
    (void)storage;
    return parameters && parameters[0] == 1 ? 4242 : 0;
}

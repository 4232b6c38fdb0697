#include <malloc.h>

#include "zevrin_app.h"

int main(int argc, char** argv)
{
    // Every player's threads come and go with each reconnection. With glibc's
    // default of up to 8 heaps a core, the blocks they free end up spread over
    // many heaps and the resident size creeps over hours of a flaky device
    // (about 7 MB an hour in the soak); two heaps keep it flat.
#ifdef __GLIBC__
    mallopt(M_ARENA_MAX, 2);
#endif
    CZevrinApp theApp;
    return theApp.InitInstance(argc, argv);
}

#include "zevrin_app.h"

int main(int argc, char** argv)
{
    CZevrinApp theApp;
    return theApp.InitInstance(argc, argv);
}

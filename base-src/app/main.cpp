/*
 * Passes argc and argv to theApp; its result becomes the exit status.
 */
#include "app/lumivex_app.h"

int main(int argc, char** argv)
{
    return theApp.RunApplication(argc, argv);
}

// Mirth: the media engine (voice streams, tones, audio paths and levels).
#include "Mirth.h"

int main()
{
    Mirth::Mirth app;
    app.run();
}

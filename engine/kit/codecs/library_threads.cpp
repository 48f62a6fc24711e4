#include "engine/kit/codecs/library_threads.h"

#include <omp.h>

void KeepLibraryWorkOnThisThread()
{
    // The number of threads is the calling thread's own setting (libgomp keeps
    // it per thread), and a region of one thread starts none.
    omp_set_num_threads(1);
}

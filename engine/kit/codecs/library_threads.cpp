#include "engine/kit/codecs/library_threads.h"

#include <omp.h>

void KeepLibraryWorkOnThisThread()
{
    // Both are the calling thread's own settings in libgomp. No active level
    // makes every region a team of one, even one that names its number of
    // threads; one thread is what the libraries then ask for when they size
    // their work.
    omp_set_max_active_levels(0);
    omp_set_num_threads(1);
}

#pragma once

// Libraries built with OpenMP (libimagequant, LibRaw) start threads of their
// own for a parallel region, outside StartThread, and libgomp ends the process
// when it cannot have one. After this call, every parallel region the calling
// thread enters runs on that thread alone: a worker's library work stays on
// the worker (the batch already keeps every core busy).
void KeepLibraryWorkOnThisThread();

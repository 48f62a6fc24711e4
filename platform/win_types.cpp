#include "platform/win_types.h"

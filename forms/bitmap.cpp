#include "forms/bitmap.h"

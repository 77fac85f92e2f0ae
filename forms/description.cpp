#include "forms/description.h"

#include "outputs/atomfeed.h"

#include "outputs/ziparchive.h"

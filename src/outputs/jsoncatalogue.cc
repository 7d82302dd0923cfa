#include "outputs/jsoncatalogue.h"

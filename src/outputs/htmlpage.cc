#include "outputs/htmlpage.h"

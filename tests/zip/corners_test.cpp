#include "tests/zip/zipfixture.h"

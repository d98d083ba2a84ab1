#include "qt_application.h"

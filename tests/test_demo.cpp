// Start-up, scene and caption of the demo.
#include "app/demo.h"

#include <gtest/gtest.h>

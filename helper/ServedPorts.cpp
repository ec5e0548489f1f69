#include "ServedPorts.h"

// The union of the profiles' port lists (the window's profile table); a test
// keeps the two equal.
platform::linuxos::PortSet ServedPorts()
{
    return {
        {1024},
        {1025, 1026, 1027, 1033, 1034, 1035, 1036, 16050, 16051, 16052, 16060, 16061, 16062, 16072, 16082,
         17030, 17031, 40400, 40401, 40402, 40410, 40411, 40412},
    };
}

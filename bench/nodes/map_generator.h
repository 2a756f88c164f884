#pragma once

#include <string>

#include "tests/support/text.h"

/// A map file of `devices` devices spread evenly over `groups` listed groups,
/// with Cyrillic names and a password for every device, in CR LF lines.
inline std::string generateMap(int groups, int devices) {
    std::string map = "[AreaNodes]\r\nCount=1\r\nName[0]=" + cp1251("Район") + "\r\n[GroupNodes]\r\n";
    map += "Count=" + std::to_string(groups) + "\r\n";
    for (int g = 0; g < groups; ++g)
        map += "Name[" + std::to_string(g) + "]=" + cp1251("Группа ") + std::to_string(g) + "\r\n";
    map += "[DevNodes]\r\nCount=" + std::to_string(devices) + "\r\n";
    for (int d = 0; d < devices; ++d) {
        const std::string n = std::to_string(d);
        map += "IP[" + n + "]=10." + std::to_string(d / 65536) + "." + std::to_string(d / 256 % 256) + "." +
               std::to_string(d % 256) + "\r\n";
        map += "Name[" + n + "]=" + cp1251("Котёл ") + n + "\r\n";
        map += "Login[" + n + "]=admin\r\n";
        map += "Password[" + n + "]=pass" + n + "word\r\n";
        map += "Enabled[" + n + "]=1\r\n";
        map += "Type[" + n + "]=3\r\n";
        map += "Parent[" + n + "]=" + cp1251("Группа ") + std::to_string(d % groups) + "\r\n";
    }
    return map;
}

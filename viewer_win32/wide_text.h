// UTF-8 texts of the viewer core and Windows' UTF-16 ones.
#pragma once

#include <string>
#include <string_view>

std::wstring Widen(std::string_view text);
std::string Narrow(std::wstring_view text);

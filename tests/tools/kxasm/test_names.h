/* Names of parameterized cases, made from their titles: a test name may
 * hold only letters, digits and '_'.
 */
#pragma once

#include <cctype>
#include <string>

namespace kxtest {

struct TitleName {
    template <class Info>
    std::string operator()(const Info& info) const {
        std::string n = info.param.title;
        for (char& c : n)
            if (!isalnum((unsigned char)c))
                c = '_';
        return n;
    }
};

} // namespace kxtest

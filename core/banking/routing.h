#pragma once

#include <QString>

namespace tallivo {

/// True for exactly nine ASCII digits whose 3-7-1 weighted sum is divisible by 10.
bool isValidRouting(const QString& routing);

}  // namespace tallivo

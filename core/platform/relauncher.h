#pragma once

namespace tallivo {

/// Starts this executable anew with the same arguments and ends the current instance.
class Relauncher {
public:
    virtual ~Relauncher() = default;
    virtual void relaunch() = 0;
};

}  // namespace tallivo

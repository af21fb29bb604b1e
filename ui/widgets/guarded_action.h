#pragma once

#include <QString>
#include <utility>

#include "ui/error_guard.h"

namespace tallivo {

/// Like guarded(), for a slot that takes none of the signal's arguments (clicked(bool),
/// textChanged(QString) ...): an escaping exception goes to the developer log.
template <typename F>
auto guardedAction(F&& f, QString where = QStringLiteral("action")) {
    return [f = std::forward<F>(f), where = std::move(where)](auto&&...) mutable {
        runGuarded(where, [&] { f(); });
    };
}

}  // namespace tallivo

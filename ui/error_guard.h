#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>
#include <tuple>
#include <type_traits>
#include <utility>

namespace tallivo {

/// Writes an error that nothing caught to the developer log: stderr and "tallivo.log" in the
/// configuration directory (when it can be resolved). Shows nothing to the user.
void logDeveloperError(const QString& where, const QString& what);

/// Where the developer log file is, or empty when the configuration directory is unknown.
QString developerLogPath();

/// Runs `body`; any exception it lets escape goes to the developer log instead of the event loop.
/// Returns false when it caught one.
bool runGuarded(const QString& where, const std::function<void()>& body) noexcept;

namespace detail {
template <typename F, typename Tuple, typename Seq>
struct InvocablePrefix;
template <typename F, typename Tuple, std::size_t... I>
struct InvocablePrefix<F, Tuple, std::index_sequence<I...>>
    : std::is_invocable<F&, std::tuple_element_t<I, Tuple>...> {};

// Calls f with the longest leading run of the signal's arguments it accepts, as Qt does for
// plain functors (a clicked(bool) signal may drive a lambda that takes nothing).
template <std::size_t N, typename F, typename Tuple>
void callWithPrefix(F& f, Tuple&& args) {
    using T = std::remove_reference_t<Tuple>;
    if constexpr (InvocablePrefix<F, T, std::make_index_sequence<N>>::value) {
        [&]<std::size_t... I>(std::index_sequence<I...>) {
            f(std::get<I>(std::forward<Tuple>(args))...);
        }(std::make_index_sequence<N>{});
    } else {
        static_assert(N > 0, "guarded(): the slot cannot be called with the signal's arguments");
        if constexpr (N > 0) callWithPrefix<N - 1>(f, std::forward<Tuple>(args));
    }
}
}  // namespace detail

/// Wraps a slot so an escaping exception is logged and the screen stays as it was:
///   connect(button, &QPushButton::clicked, this, guarded([this] { save(); }));
/// The wrapped callable may take fewer arguments than the signal carries.
template <typename F>
auto guarded(F&& f, QString where = QStringLiteral("slot")) {
    return [f = std::forward<F>(f), where = std::move(where)](auto&&... args) mutable {
        runGuarded(where, [&] {
            detail::callWithPrefix<sizeof...(args)>(
                f, std::forward_as_tuple(std::forward<decltype(args)>(args)...));
        });
    };
}

/// The application object of the real app: every event delivery is guarded, so an exception
/// thrown in a paint, key or timer handler is logged rather than ending the process.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace tallivo

#pragma once

#include "checks/check_renderer.h"
#include "checks/paper_config.h"

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tallivo {

/// Draws checks on a worker thread so a long print run never freezes the window. The drawing
/// itself touches neither the database nor any widget (the check records are complete, the MICR
/// font is read from the resources), so only it leaves the UI thread; writing and opening the
/// document and marking the checks stay on the UI thread, in `done`.
///
/// `done` or `failed` runs later on the UI thread, and only while `context` still exists: a
/// screen closed during the run simply never hears back, and its checks stay as they were.
inline void renderChecksOffThread(QObject* context, QList<CheckData> checks, PaperConfig paper,
                                  std::function<void(RenderedChecks&)> done,
                                  std::function<void(std::exception_ptr)> failed) {
    struct Outcome {
        std::optional<RenderedChecks> rendered;
        std::exception_ptr error;
    };
    using Result = std::shared_ptr<Outcome>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcher<Result>::finished, context,
                     [watcher, done = std::move(done), failed = std::move(failed)] {
                         const Result out = watcher->result();
                         watcher->deleteLater();
                         if (out->error)
                             failed(out->error);
                         else
                             done(*out->rendered);
                     });
    watcher->setFuture(QtConcurrent::run([checks = std::move(checks), paper = std::move(paper)] {
        auto out = std::make_shared<Outcome>();
        try {
            out->rendered.emplace(renderChecks(checks, paper));
        } catch (...) {
            out->error = std::current_exception();
        }
        return out;
    }));
}

/// The text of a captured exception, for the red error area.
inline QString exceptionText(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

}  // namespace tallivo

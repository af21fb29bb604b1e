#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

#include "checks/check_renderer.h"
#include "checks/paper_config.h"

namespace tallivo {

/// Runs `work` on a worker thread and hands its result to `done` on the UI thread, or the
/// captured exception to `failed`. Only work that touches neither the database nor any widget
/// belongs here. `done` or `failed` runs only while `context` still exists: a screen closed
/// during the run simply never hears back.
template <class T>
void runOffThread(QObject* context, std::function<T()> work, std::function<void(T&)> done,
                  std::function<void(std::exception_ptr)> failed) {
    struct Outcome {
        std::optional<T> value;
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
                             done(*out->value);
                     });
    watcher->setFuture(QtConcurrent::run([work = std::move(work)] {
        auto out = std::make_shared<Outcome>();
        try {
            out->value.emplace(work());
        } catch (...) {
            out->error = std::current_exception();
        }
        return out;
    }));
}

/// Draws checks on a worker thread so a long print run never freezes the window. The check
/// records are complete and the MICR font is read from the resources, so only the drawing leaves
/// the UI thread; writing and opening the document and marking the checks stay in `done`.
inline void renderChecksOffThread(QObject* context, QList<CheckData> checks, PaperConfig paper,
                                  std::function<void(RenderedChecks&)> done,
                                  std::function<void(std::exception_ptr)> failed,
                                  int startPosition = 1) {
    runOffThread<RenderedChecks>(
        context,
        [checks = std::move(checks), paper = std::move(paper), startPosition] {
            return renderChecks(checks, paper, startPosition);
        },
        std::move(done), std::move(failed));
}

}  // namespace tallivo

/*
 * Runs an event loop on its own thread: the context object is moved there, so calls queued to it
 * execute on that thread.
 */
#include "app/runtime/pipeline_thread.h"

namespace velk {
namespace {

std::unique_ptr<QObject> contextOn(QThread& thread) {
  auto context = std::make_unique<QObject>();
  context->moveToThread(&thread);
  return context;
}

}  // namespace

PipelineThread::PipelineThread(const QtEventLoop& screenLoop)
    : context_(contextOn(thread_)), loop_(context_.get(), screenLoop) {
  thread_.setObjectName(QStringLiteral("pipeline"));
}

PipelineThread::~PipelineThread() {
  stop();
}

void PipelineThread::start() {
  thread_.start();
}

void PipelineThread::stop() {
  // Makes stop() harmless before start() and when repeated, as the destructor may do.
  if (!thread_.isRunning()) return;
  thread_.quit();
  thread_.wait();
}

}  // namespace velk

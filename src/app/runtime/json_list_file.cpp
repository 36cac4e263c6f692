/*
 * Reads and writes a JSON list kept under one key of an object. A failed read() reports why,
 * returns an empty list and sets unreadable_; the next write() then moves the old file aside
 * before it saves.
 */
#include "app/runtime/json_list_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QSaveFile>
#include <utility>

namespace velk {

JsonListFile::JsonListFile(QString file, std::string what, QString key,
                           DiagnosticOutput& diagnostics)
    : file_(std::move(file)),
      what_(std::move(what)),
      key_(std::move(key)),
      diagnostics_(diagnostics) {}

QJsonArray JsonListFile::read() {
  QFile in(file_);
  // A missing file is a normal first run: an empty list, with no diagnostic line.
  if (!in.exists()) return {};
  auto unreadable = [this](const std::string& why) {
    unreadable_ = true;
    diagnostics_.writeLine(what_ + ": cannot read " + file_.toStdString() + ": " + why);
    return QJsonArray();
  };
  if (!in.open(QIODevice::ReadOnly)) return unreadable(in.errorString().toStdString());
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &error);
  if (document.isNull()) return unreadable(error.errorString().toStdString());
  if (!document.isObject() || !document.object().value(key_).isArray()) {
    return unreadable("no \"" + key_.toStdString() + "\" list");
  }
  return document.object().value(key_).toArray();
}

bool JsonListFile::write(const QJsonArray& list) {
  QDir().mkpath(QFileInfo(file_).absolutePath());
  if (unreadable_) {
    const QString aside = file_ + QStringLiteral(".bad");
    // QFile::rename does not overwrite, so an earlier ".bad" file has to go first; only the latest
    // one is kept.
    QFile::remove(aside);
    QFile::rename(file_, aside);
    unreadable_ = false;
  }
  QSaveFile out(file_);
  // The target is replaced only at commit(); if a step before it fails, the file already there
  // stays as it was.
  if (!out.open(QIODevice::WriteOnly) ||
      out.write(QJsonDocument(QJsonObject{{key_, list}}).toJson()) < 0 || !out.commit()) {
    diagnostics_.writeLine(what_ + ": cannot write " + file_.toStdString() + ": " +
                           out.errorString().toStdString());
    return false;
  }
  return true;
}

}  // namespace velk

#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QSettings;

// Where the program's Qt messages go. Normally warnings and above (and info) go
// to standard error and debug messages are dropped; log mode ("-log") sends
// every message to a log file with a time stamp and a severity prefix.

// The program's logging categories ("zelk.app", "zelk.compression",
// "zelk.codecs", "zelk.model", "zelk.preview"), enabled from debug up.
Q_DECLARE_LOGGING_CATEGORY(lcApp)
Q_DECLARE_LOGGING_CATEGORY(lcCompression)
Q_DECLARE_LOGGING_CATEGORY(lcCodecs)
Q_DECLARE_LOGGING_CATEGORY(lcModel)
Q_DECLARE_LOGGING_CATEGORY(lcPreview)

// The handler installed at start-up: all but debug messages, one line each, on stderr.
void consoleMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Switches log mode on: opens (appending) `path`, or when it is empty the
// default file on the desktop, installs the file handler and writes the header.
// A file that cannot be opened gives a warning and leaves the console handler.
void startLogMode(const QString &path);

// The handler of log mode: one prefixed, time-stamped line per message.
void logFileMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// Writes one time-stamped line to the log file and flushes; takes no lock.
void writeLogLine(const QString &text);

// The default log file: <desktop>/<application name>_<yyyy-MM-dd_hh.mm.ss>.log.
QString defaultLogFilePath();

// The settings dump of the log header, one "key : value" text per line:
// system keys and values that are byte arrays or empty are left out, and
// secrets or personal identifiers show only the hidden marker.
QStringList settingsDumpLines(const QSettings &settings);

// True for settings keys whose values must never be written to the log.
bool isSecretSettingsKey(const QString &key);

// What the dump shows in place of a secret value.
inline constexpr const char *hiddenSettingMarker = "<hidden>";

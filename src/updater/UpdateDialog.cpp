/*
 * Fills the update announcement from the checker's kept feed entries. Header labels are templates
 * whose %-placeholders get the app name, the versions, the count of newer releases and how long
 * ago the running release came out, and the text browser gets the release notes as escaped rich
 * text. The checker is held through a guarded pointer, so each use first tests it is still alive.
 * The buttons close the dialog after asking the checker to download or install, or after storing
 * the version to skip.
 */
#include "UpdateDialog.h"
#include "ui_UpdateDialog.h"

#include "UpdateChecker.h"

#include <QCoreApplication>
#include <QLocale>
#include <QSettings>

UpdateDialog::UpdateDialog(const QPixmap &dialogIcon, UpdateChecker *updateChecker, QWidget *parent)
    : QDialog(parent)
    , icon(dialogIcon)
    , checker(updateChecker)
    , ui(std::make_unique<Ui::UpdateDialog>())
{
    setModal(false);
    setWindowModality(Qt::NonModal);
    ui->setupUi(this);
    // The designer texts are kept as templates before updateTexts overwrites them, so every later
    // fill starts from the placeholders again.
    headerLabels = {ui->labelHeader1, ui->labelHeader2, ui->labelHeader3, ui->labelHeader4};
    for (QLabel *label : std::as_const(headerLabels))
        headerTemplates.append(label->text());
    updateTexts();
    ui->labelError->hide();
    // A checker that has already failed leaves the dialog only to show its error, and both buttons
    // that would act on the release are turned off.
    if (checker && !checker->error().isEmpty()) {
        setError(checker->error());
        ui->installButton->setEnabled(false);
        ui->skipButton->setEnabled(false);
    }
}

UpdateDialog::~UpdateDialog() = default;

QString UpdateDialog::releasePeriodText(const QDate &released, const QDate &today)
{
    // A release at most two weeks older than today gives no text, which hides any header that
    // quotes %releasePeriod.
    if (!released.isValid() || released.daysTo(today) <= 14)
        return {};
    int years = today.year() - released.year();
    int months = today.month() - released.month();
    int days = today.day() - released.day();
    // Borrows like a written subtraction: released on day 20 of a 31-day month and today on day 5
    // two months later gives months 2 and days -15, then days 16 and months 1, so the result is "1
    // month".
    if (months < 0) {
        months += 12;
        years -= 1;
    }
    if (days < 0) {
        days += released.daysInMonth();
        months -= 1;
        if (months < 0) {
            months += 12;
            years -= 1;
        }
    }
    // Literal texts, so the translation tools find them; the English source
    // has its singular beside the plural, translations bring their own forms.
    if (years > 0)
        return years == 1 ? tr("%n year", "release period", years) : tr("%n years", "release period", years);
    if (months >= 1)
        return months == 1 ? tr("%n month", "release period", months) : tr("%n months", "release period", months);
    return days == 1 ? tr("%n day", "release period", days) : tr("%n days", "release period", days);
}

QString UpdateDialog::releaseNotesHtml(const QList<QVariantMap> &entries)
{
    QString html;
    for (const QVariantMap &entry : entries) {
        html += QStringLiteral("<b>")
            + tr("Version %1").arg(entry.value(QStringLiteral("version")).toString().toHtmlEscaped())
            + QStringLiteral("</b><br/>");
        const QDate date = entry.value(QStringLiteral("date")).toDate();
        if (date.isValid())
            html += QStringLiteral("<i>") + QLocale::system().toString(date, QLocale::ShortFormat)
                + QStringLiteral("</i><br/>");
        html += QStringLiteral("<ul>");
        // Each non-empty line of the entry's change text becomes one list item, with one leading
        // dash dropped before trimming.
        const QStringList lines = entry.value(QStringLiteral("changes")).toString().split(QLatin1Char('\n'));
        for (QString line : lines) {
            if (line.startsWith(QLatin1Char('-')))
                line.remove(0, 1);
            line = line.trimmed();
            if (line.isEmpty())
                continue;
            // The marker is looked for before escaping and makes the whole escaped line bold.
            const bool critical = line.contains(QLatin1String("CRITICAL"));
            line = line.toHtmlEscaped();
            if (critical)
                line = QStringLiteral("<b>") + line + QStringLiteral("</b>");
            html += QStringLiteral("<li>") + line + QStringLiteral("</li>");
        }
        html += QStringLiteral("</ul><br/>");
    }
    return html;
}

void UpdateDialog::updateTexts()
{
    const QList<QVariantMap> entries = checker ? checker->versions() : QList<QVariantMap>();
    const QString running = QCoreApplication::applicationVersion();

    QDate released;
    // Entries are newest first, so walking from the end finds the date of the oldest kept entry
    // that has one; the release period is counted from there.
    for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
        const QDate date = it->value(QStringLiteral("date")).toDate();
        if (date.isValid()) {
            released = date;
            break;
        }
    }
    // Only releases newer than the running one count as "released since then".
    const QByteArray runningKey = UpdateChecker::versionKey(running);
    int newer = 0;
    for (const QVariantMap &entry : entries) {
        if (UpdateChecker::versionKey(entry.value(QStringLiteral("version")).toString()) > runningKey)
            ++newer;
    }

    // %numUpdates is empty for fewer than two newer releases, so its header shows only when there
    // is a count worth quoting.
    const QList<QPair<QString, QString>> values = {
        {QStringLiteral("%appName"), QCoreApplication::applicationName().toHtmlEscaped()},
        {QStringLiteral("%newVersion"), (checker ? checker->latestVersion() : QString()).toHtmlEscaped()},
        {QStringLiteral("%numUpdates"), newer >= 2 ? QString::number(newer) : QString()},
        {QStringLiteral("%oldVersion"), running.toHtmlEscaped()},
        {QStringLiteral("%releasePeriod"), releasePeriodText(released, QDate::currentDate())},
    };
    for (int i = 0; i < headerLabels.size(); ++i) {
        QString text = headerTemplates.at(i);
        bool visible = true;
        for (const auto &[key, value] : values) {
            if (!text.contains(key))
                continue;
            // A placeholder with an empty value hides the whole label instead of leaving a gap in
            // its sentence.
            if (value.isEmpty())
                visible = false;
            else
                text.replace(key, value);
        }
        headerLabels.at(i)->setVisible(visible);
        headerLabels.at(i)->setText(text);
    }
    ui->labelIcon->setPixmap(icon);
    ui->textBrowser->setHtml(releaseNotesHtml(entries));
}

void UpdateDialog::setError(const QString &text)
{
    ui->labelError->setText(text);
    ui->labelError->setVisible(!text.isEmpty());
}

void UpdateDialog::on_skipButton_clicked()
{
    // The updater compares this stored text for equality with the next announced version, so only
    // that exact version is silenced.
    if (checker)
        QSettings().setValue(QLatin1String(skippedVersionKey), checker->latestVersion());
    reject();
}

void UpdateDialog::on_latterButton_clicked()
{
    reject();
}

void UpdateDialog::on_installButton_clicked()
{
    if (checker) {
        // With the installer already on disk it is launched; otherwise the download starts. The
        // dialog closes either way.
        if (checker->stateValue() == UpdateChecker::InstallAvailable)
            checker->install();
        else
            checker->download();
    }
    accept();
}

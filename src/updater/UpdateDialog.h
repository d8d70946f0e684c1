#pragma once
// Announces a new version with its release notes; the user installs it,
// postpones it, or skips that version for good.

#include <QDate>
#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <memory>

class QLabel;
class UpdateChecker;

namespace Ui {
class UpdateDialog;
}

class UpdateDialog : public QDialog
{
    Q_OBJECT
public:
    UpdateDialog(const QPixmap &icon, UpdateChecker *checker, QWidget *parent = nullptr);
    ~UpdateDialog() override;

    // "%n years" / "%n months" / "%n days" between the two dates; empty for 14 days or less.
    static QString releasePeriodText(const QDate &released, const QDate &today);
    // Rich text of the release notes; every text from the feed is escaped.
    static QString releaseNotesHtml(const QList<QVariantMap> &entries);

public slots:
    void setError(const QString &text);

private slots:
    void on_skipButton_clicked();
    void on_latterButton_clicked();
    void on_installButton_clicked();

private:
    void updateTexts();

    QStringList headerTemplates;
    QList<QLabel *> headerLabels;
    QPixmap icon;
    QPointer<UpdateChecker> checker;
    std::unique_ptr<Ui::UpdateDialog> ui;
};

/*
 * A non-modal dialog that follows an UpdateChecker's download. It shows the byte progress and maps
 * the checker's state to its status text and buttons. Rejecting it aborts the download, and "Exit
 * and install" starts the install after a short delay.
 */
#include "DownloadDialog.h"
#include "ui_DownloadDialog.h"

#include "UpdateChecker.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>

DownloadDialog::DownloadDialog(const QPixmap &icon, UpdateChecker *updateChecker, QWidget *parent)
    : QDialog(parent)
    , checker(updateChecker)
    , ui(std::make_unique<Ui::DownloadDialog>())
{
    setModal(false);
    setWindowModality(Qt::NonModal);
    ui->setupUi(this);
    ui->icon->setPixmap(icon);
    if (checker) {
        connect(checker, &UpdateChecker::progressChanged, this, &DownloadDialog::progressChanged);
        // Closing the window also emits rejected, so it aborts the download just as Cancel does.
        connect(this, &QDialog::rejected, checker, &UpdateChecker::abortDownload);
        connect(checker, &UpdateChecker::stateChanged, this, &DownloadDialog::updaterStateChanged);
        UpdateChecker::connectExitRequestToQuit(checker);
    }
    ui->buttonBox->button(QDialogButtonBox::Apply)->setText(tr("Exit and install"));
    // Sets text and buttons for the checker's current state before the first show.
    updaterStateChanged();
    setWindowTitle(tr("Updating %1").arg(QCoreApplication::applicationName()));
    show();
}

DownloadDialog::~DownloadDialog() = default;

void DownloadDialog::progressChanged(int value, int total)
{
    // The maximum is set first, so the new value is not refused for lying outside the old range.
    ui->progressBar->setMaximum(total);
    ui->progressBar->setValue(value);
    // Bytes are shown as MB with one decimal: 5242880 of 10485760 reads "5.0 MB of 10.0 MB".
    ui->progressLabel->setText(tr("%1 MB of %2 MB")
                                   .arg(value / 1048576.0, 0, 'f', 1)
                                   .arg(total / 1048576.0, 0, 'f', 1));
}

void DownloadDialog::updaterStateChanged()
{
    QPushButton *cancel = ui->buttonBox->button(QDialogButtonBox::Cancel);
    QPushButton *apply = ui->buttonBox->button(QDialogButtonBox::Apply);
    const UpdateChecker::States state = checker ? checker->stateValue() : UpdateChecker::Normal;
    switch (state) {
    case UpdateChecker::Downloading:
        ui->statusLabel->setText(tr("Downloading update..."));
        cancel->setEnabled(true);
        apply->setEnabled(false);
        ui->progressLabel->clear();
        break;
    case UpdateChecker::InstallAvailable:
        ui->statusLabel->setText(tr("Ready to install..."));
        cancel->setEnabled(true);
        apply->setEnabled(true);
        ui->progressLabel->clear();
        // Flashes the window for five seconds when the download is ready.
        QApplication::alert(this, 5000);
        break;
    default:
        // Any other state ends the dialog.
        close();
        break;
    }
}

void DownloadDialog::on_buttonBox_clicked(QAbstractButton *button)
{
    // Only the Apply role acts here; Cancel works through rejected.
    if (ui->buttonBox->buttonRole(button) != QDialogButtonBox::ApplyRole)
        return;
    ui->progressLabel->clear();
    ui->statusLabel->setText(tr("Installing..."));
    ui->buttonBox->button(QDialogButtonBox::Cancel)->setEnabled(false);
    ui->buttonBox->button(QDialogButtonBox::Apply)->hide();
    // The half-second delay lets the event loop show "Installing..." before install runs. Because
    // it is bound to the checker, the call is dropped if the checker is gone by then.
    if (checker)
        QTimer::singleShot(500, Qt::PreciseTimer, checker.data(), &UpdateChecker::install);
}

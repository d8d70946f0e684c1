#pragma once
// Shows the installer download and offers "Exit and install" once it is on disk.

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <memory>

class QAbstractButton;
class UpdateChecker;

namespace Ui {
class DownloadDialog;
}

class DownloadDialog : public QDialog
{
    Q_OBJECT
public:
    // Shows itself.
    DownloadDialog(const QPixmap &icon, UpdateChecker *checker, QWidget *parent = nullptr);
    ~DownloadDialog() override;

public slots:
    void progressChanged(int value, int total);
    void updaterStateChanged();

private slots:
    void on_buttonBox_clicked(QAbstractButton *button);

private:
    QPointer<UpdateChecker> checker;
    std::unique_ptr<Ui::DownloadDialog> ui;
};

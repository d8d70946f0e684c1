#pragma once
// The small "Checking for update..." window shown while a manual check runs.

#include <QDialog>
#include <memory>

namespace Ui {
class UpdateInfoDialog;
}

class UpdateInfoDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UpdateInfoDialog(QWidget *parent = nullptr);
    ~UpdateInfoDialog() override;

private:
    std::unique_ptr<Ui::UpdateInfoDialog> ui;
};

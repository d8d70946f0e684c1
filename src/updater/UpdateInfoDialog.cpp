/*
 * Builds the checking window from its form and makes it non-modal, so other windows stay usable.
 */
#include "UpdateInfoDialog.h"
#include "ui_UpdateInfoDialog.h"

UpdateInfoDialog::UpdateInfoDialog(QWidget *parent)
    : QDialog(parent)
    , ui(std::make_unique<Ui::UpdateInfoDialog>())
{
    ui->setupUi(this);
    setWindowModality(Qt::NonModal);
    setModal(false);
}

UpdateInfoDialog::~UpdateInfoDialog() = default;

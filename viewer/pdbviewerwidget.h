#pragma once

#include "model/pdbprotein.h"

#include <QWidget>

#include <vector>

// Software-projected 3D view of protein units, drawn with QPainter.
class PdbViewerWidget : public QWidget
{
    Q_OBJECT

public:
    explicit PdbViewerWidget(QWidget* parent = nullptr);

    // The vector belongs to the caller, which keeps it alive and may change it in place.
    void setProteins(const std::vector<PdbProtein>* proteins);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const std::vector<PdbProtein>* proteins = nullptr;
};

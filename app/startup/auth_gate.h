#pragma once
#include <QWidget>

class QLabel;

namespace mivelo {

// First screen of the shell. For now it shows where the start-up sequence left the sign-in; the
// choice between sign-in, PIN and home screens comes with those screens.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    explicit AuthGate(QString startupProblem, QWidget* parent = nullptr);

private:
    QLabel* status_;
};

}  // namespace mivelo

#pragma once

#include <Eigen/Core>
#include <Eigen/SparseCore>
#include <memory>

namespace brenmoor {

// The supernodal Cholesky factorisation of a large sparse symmetric positive
// definite matrix, by SuiteSparse's CHOLMOD: the factor's dense blocks go
// through an optimised BLAS, several times faster than a column-by-column
// factorisation where elimination fills in (the normal equations of a
// sketch's large grid). The elimination order (approximate minimum degree)
// and the symbolic analysis are made once per pattern. A program built
// without CHOLMOD has none: `available()` answers false and nothing else
// may be called.
class SupernodalCholesky {
public:
    using Matrix = Eigen::SparseMatrix<double, Eigen::ColMajor, int>;

    SupernodalCholesky();
    ~SupernodalCholesky();
    SupernodalCholesky(const SupernodalCholesky&) = delete;
    SupernodalCholesky& operator=(const SupernodalCholesky&) = delete;

    static bool available();

    // Orders and analyses the pattern of `upper`, a compressed matrix whose
    // upper triangle holds the symmetric matrix; drops any factor.
    void analyze(const Matrix& upper);
    bool analyzed() const;
    // The multiplications of a numeric factorisation (the sum of the squared
    // lengths of the factor's columns), known from the analysis.
    double cost() const;

    // Factors `upper`, of the analysed pattern; false when the matrix is not
    // positive definite or the factor is not finite.
    bool factorize(const Matrix& upper);
    // x = A⁻¹ b with the last successful factorisation.
    void solve(const Eigen::VectorXd& b, Eigen::VectorXd& x) const;
    // x ≈ A⁻¹ b with the same factorisation's values rounded to single
    // precision, correct to float accuracy: half the memory traffic of
    // solve, for a preconditioner. A factor that does not fit a float
    // solves as solve does.
    void precondition(const Eigen::VectorXd& b, Eigen::VectorXd& x) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace brenmoor

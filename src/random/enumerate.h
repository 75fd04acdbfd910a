// Complete enumeration of a null model's arrangements, as a permutation
// source: permutation k (k = 1..A) is the k-th distinct arrangement.
//
// A null model deals items (records or units) out among labelled positions
// (a record's group, a unit's group or subgroup, ...) in one or more
// independent streams g (the whole design, g = 0, or each group). An
// arrangement of stream g is what a permutation does up to the order of
// positions sharing a label: which items go to each label. With n_g
// positions and label multiplicities c_1..c_L there are
//     A_g = n_g! / (c_1! ... c_L!)
// of them, each the image of the same number of the n_g! permutations, so
// a uniform random permutation gives a uniform random arrangement: the
// share of arrangements reaching a value is the exact p-value of the
// Monte Carlo test.
//
// Arrangement rank r of stream g (0 <= r < A_g) is the r-th sequence, in
// lexicographic order of the labels, of the multiset permutations M of the
// labels, M[u] being the label item u goes to. The streams combine in a
// mixed radix: global arrangement k = 1..A, A = prod A_g, has digit
//     r_g = floor((k - 1) / (A_0 ... A_(g-1))) mod A_g
// for stream g, g in increasing order. The carry sends item u to the next
// free position of label M[u], positions and items in increasing order, so
// the rank of the data's own labelling gives the identity.
//
// A run visits the arrangements in order, k = 1, 2, ...: each stream's digit
// stays put for A_0 ... A_(g-1) consecutive k and then moves on by one.
// So the carry unranks a stream only when it is asked for a rank that
// does not follow the last one it carried for that stream (the start of a
// range); otherwise it steps M to its lexicographic successor (after the
// last, A_g - 1, comes the first again), which changes only a suffix of M,
// and updates the positions of that suffix alone. Either way permutation k
// is the arrangement that unranking its digit gives.
#ifndef COMPPERM_RANDOM_ENUMERATE_H
#define COMPPERM_RANDOM_ENUMERATE_H

#include <cstdint>

#include "permuter.h"
#include "../storage/owned.h"

namespace compperm {

// The largest number of arrangements enumerated: every count below is an
// exact integer in a double.
constexpr double max_arrangements = 9007199254740992.0;  // 2^53

// The multinomial n! / (c_1! ... c_L!) of the label multiplicities
// c[1..L], built one item at a time (m! / prod = (m-1)! / prod' * m / c_l,
// exact at each step); infinity once it passes 2^53.
double multiset_arrangements(const int *c, int L);

// M[1..n] := the multiset permutation of rank r (0 <= r < its count A, as
// multiset_arrangements gives) of the labels of multiplicities c[1..L], in
// lexicographic order; c is used as working storage and restored.
void multiset_unrank(std::uint64_t r, double A, int *c, int L, int n, int *M);

// M[1..n] := the sequence that follows it in lexicographic order, the first
// (labels in increasing order) after the last. Returns the first position
// that changed: M[1..i-1] are as they were. n >= 1.
int multiset_successor(int *M, int n);

class enumerating_permuter final : public permuter {
 public:
  // Streams g = 0..nstream-1; stream g has positions start[g]..start[g+1]-1
  // of labels (0-based), each label in 0..maxlabel. first is the number of
  // the global arrangement that carry's k = 1 stands for. ok() tells
  // whether the storage could be obtained.
  enumerating_permuter(int nstream, const int *start, const int *labels,
                       int maxlabel, std::uint64_t first);
  bool ok() const { return ok_; }
  // The number of arrangements A (infinity beyond 2^53).
  double arrangements() const { return total_; }
  void carry(int n, int *carried, int k, int g, int *keys) override;
  bool needs_keys() const override { return false; }

 private:
  int nstream_;
  std::uint64_t first_;
  double total_ = 1;
  bool ok_ = false;
  // Per stream g (slot g + 1): its first position (slot g + 2 the end of
  // its positions) and label, its number of labels, its arrangements A_g
  // and the product of A_h over h < g.
  owned_intvec pos0_, lab0_, nlab_;
  owned_vec count_, radix_;
  // Per label of every stream: multiplicity and first slot of its run in
  // slots (the positions grouped by label, in increasing order).
  owned_intvec mult_, run_, slots_;
  // Per stream: whether it has carried yet, the global rank (0-based) it
  // carried last and that rank's place within its digit's run (rank mod
  // the product of A_h over h < g).
  owned_intvec carried_;
  owned_slots<std::uint64_t> last_, within_;
  // Per position of every stream (from slot start[g] + 1): the current
  // arrangement's label of each item and the position each item goes to.
  owned_intvec drawn_, dest_;
  // Working storage: the items of one carry, and per label of every stream
  // a count of its items past the one whose position is being set (zero
  // between carries).
  owned_intvec items_, later_;

  // Stream slot s's arrangement for global rank r, from the rank's digit
  // or by one step from the last one carried.
  void arrange(int s, std::uint64_t r);
  // dest for items from..n of stream slot s, from their labels.
  void place(int s, int from);
};

}  // namespace compperm

#endif

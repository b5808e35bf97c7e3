// The fast probable-prime test that chooses the faster decryption path and the warnings.
#include <boost/multiprecision/miller_rabin.hpp>
#include <boost/random/mersenne_twister.hpp>

#include "numtheory/numtheory.h"

bool probable_prime(const number& n)
{
    constexpr unsigned rounds = 25;
    if (n < 2)
        return false;
#ifdef MODEX_CPP_INT
    boost::random::mt19937 witnesses;
    return boost::multiprecision::miller_rabin_test(n, rounds, witnesses);
#else
    return mpz_probab_prime_p(n.backend().data(), rounds) != 0;
#endif
}

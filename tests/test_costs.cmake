# Read by ctest after the discovered tests: the longest tests get a cost, and ctest -j starts the
# costliest first, so that none of them is left running alone at the end of a clean build's first
# run (later runs order by the times ctest saved). Roughly their seconds in the sanitizer build;
# a name no test has any more is passed over.
set(modex_test_costs
  "Factorise.SameOnEveryThreadCount" 80
  "MidKeys/MidKey.FactorisedCompletely/multi25x4" 60
  "Factorise.OutOfReach" 60
  "Crack.Vectors" 55
  "Recover.BudgetAndReach" 40
  "MidKeys/MidKey.FactorisedCompletely/ecm25x500" 40
  "MidKeys/MidKey.ItsAttackFindsIt/ecm25x500" 30
  "SpecialAttacks.FactoriseFindsThem" 27
  "MidKeys/MidKey.FactorisedCompletely/bd27_512" 20
  "MidKeys/MidKey.FactorisedCompletely/multi20x5" 20
  "KnownBits.GuessesOnEveryThreadCount" 20
  "Engine.IgnoredHangUpStaysIgnored" 17
  "MaskedKey.PartOfDp" 17
  "Roca.FindsEachKey" 17
  "FactorEngine.AnswersOrIsStoppedAtTheDeadline" 16)
while(modex_test_costs)
  list(POP_FRONT modex_test_costs name cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endwhile()

# A hopeless key must give up by the end of the gambles' share, which holds on the two cores it
# was measured on: beside another test of two threads the sanitizer build took 56 s of 60.
set_tests_properties("Factorise.OutOfReach" PROPERTIES PROCESSORS 2)

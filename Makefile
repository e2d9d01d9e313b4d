# Front door: `make demo` builds qaven (Release) and locates the bundled example,
# `make test` runs every test (the end-to-end ones against the test build and the
# Release build), `make test-clang` builds the tests with clang and runs them,
# `make sanitize` runs them again under AddressSanitizer and UndefinedBehaviorSanitizer
# with leak detection (the sanitized test build only), `make fuzz` builds the libFuzzer
# targets with clang and runs each for FUZZ_SECONDS, `make bench` compares qaven with
# ld.bfd, gold and lld on generated programs, `make bench-model` and `make bench-locate`
# time loading a description and locating, `make compare OLD=path` and
# `make compare-e2e OLD=path` compare the outputs of an earlier qaven with those of the
# Release build. WERROR=ON makes every compiler warning an error (CI).
JOBS ?= $(shell nproc)
GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")
FUZZ_SECONDS ?= 60
WERROR ?= OFF
CONFIGURE = cmake -S . $(GEN) -DQAVEN_WERROR=$(WERROR)

.PHONY: all demo test test-clang sanitize bench bench-model bench-locate fuzz compare compare-e2e clean

all: build/release/qaven

release_build = $(CONFIGURE) -B build/release -DCMAKE_BUILD_TYPE=Release >/dev/null && \
  cmake --build build/release -j $(JOBS) --target qaven

build/release/qaven: FORCE
	$(release_build)

# $(call bench_build,targets): the Release build with the benchmarks, then the targets.
bench_build = $(CONFIGURE) -B build/release -DCMAKE_BUILD_TYPE=Release -DQAVEN_BENCH=ON >/dev/null && \
  cmake --build build/release -j $(JOBS) --target $(1)

# $(call run_tests,folder,configure options,environment,build beside): a test build,
# with the other build given (ending in &) running beside it, then every test in it.
define run_tests
	$(CONFIGURE) -B $(1) -DQAVEN_TEST=ON $(2) >/dev/null
	$(4) cmake --build $(1) -j $(JOBS); status=$$?; wait $$! && [ $$status -eq 0 ]
	cd $(1) && $(3) ctest -j $(JOBS) --output-on-failure
endef

demo: build/release/qaven
	@bash examples/demo.sh build/release/qaven

# The end-to-end tests run the test build's qaven and the Release one, which
# builds beside the tests.
test:
	$(call run_tests,build/test,-DQAVEN_RELEASE_BINARY=$(CURDIR)/build/release/qaven,,$(release_build) &)

# The compiler the README promises besides GCC; no Release runs here.
test-clang:
	$(call run_tests,build/clang,-DCMAKE_CXX_COMPILER=clang++)

sanitize:
	$(call run_tests,build/asan,-DQAVEN_SANITIZE=ON,ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1)

# qaven (Release) against ld.bfd, gold and lld on generated programs of 1k to
# 100k sections, in paired runs: one table on standard output and in
# bench/results.md (not a test). BENCH_ARGS passes options, e.g.
# BENCH_ARGS=--million for 1M sections too, --runs N rounds, --bound S seconds
# a peer run may take before it is stopped (60).
bench:
	$(call bench_build,qaven qvbench)
	build/release/bench/qvbench --qaven build/release/qaven $(BENCH_ARGS)

# How loading a description and binding sections to it grow (not a test).
bench-model:
	$(call bench_build,qor_bench)
	build/release/qor_bench

# How locating grows with the number of sections in one chip (not a test).
# BENCH_ARGS passes its three sizes and the shape to run alone (0 or 1).
bench-locate:
	$(call bench_build,loc_bench)
	build/release/loc_bench $(BENCH_ARGS)

# OLD (a qaven built before a change) against NEW, by default the Release
# build: every output on the example and the workloads of `make bench`
# (tools/compare_outputs.sh), or on every end-to-end run of the tests through
# the stand-in of tools/pair_setup.sh (compare-e2e; differences in
# build/pair/pair.log). Neither is a test.
NEW ?= build/release/qaven
compare:
	$(if $(OLD),,$(error OLD=path names the qaven to compare with))
	$(call bench_build,qaven qvbench)
	bash tools/compare_outputs.sh $(OLD) $(NEW)

compare-e2e: build/release/qaven
	$(if $(OLD),,$(error OLD=path names the qaven to compare with))
	bash tools/pair_setup.sh $(OLD) $(NEW) build/pair
	$(CONFIGURE) -B build/test -DQAVEN_TEST=ON -DQAVEN_RELEASE_BINARY=$(CURDIR)/build/pair/qaven >/dev/null
	cmake --build build/test -j $(JOBS)
	cd build/test && ctest -j $(JOBS) -R '^Release\.' ; status=$$?; cd ../..; \
	$(CONFIGURE) -B build/test -DQAVEN_RELEASE_BINARY=$(CURDIR)/build/release/qaven >/dev/null; \
	echo "$$(grep -c '^RUN' build/pair/pair.log) runs compared, $$(grep -c '^DIFF' build/pair/pair.log) differences," \
	  "$$(grep -c '^SKIP' build/pair/pair.log) runs not compared (build/pair/pair.log)"; \
	[ $$status -eq 0 ] && ! grep -q '^DIFF' build/pair/pair.log

fuzz:
	$(CONFIGURE) -B build/fuzz -DCMAKE_CXX_COMPILER=clang++ -DQAVEN_FUZZ=ON >/dev/null
	cmake --build build/fuzz -j $(JOBS) --target fuzz_cpp_e fuzz_dsc_parse fuzz_words fuzz_obj fuzz_obj_seeds fuzz_locate
	bash fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build

FORCE:

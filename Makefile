# `make run` and `make test` do all set-up on a Debian machine that has make (./run and ./test on one
# that has not).
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
FUZZ_BUILD ?= build-fuzz
JOBS       ?= $(shell nproc)
ARGS       ?=
FUZZ_SECONDS ?= 600
BENCH_TREE ?= $(BUILD)/bench-tree
BENCH_TREE_3M ?= $(BUILD)/bench-tree-3m
BENCH_TREE_6M ?= $(BUILD)/bench-tree-6m
PREFIX     ?= $(HOME)/.local

CMAKE_GEN  = -G Ninja
CTEST      = ctest --output-on-failure --timeout 600 -j $(JOBS)

.PHONY: all deps build build-all asan tsan test run install bench fuzz clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

$(ASAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DZARVO_SANITIZE=ON -DZARVO_BENCH=OFF

$(TSAN_BUILD)/build.ninja: | deps
	cmake -S . -B $(TSAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARVO_TSAN=ON -DZARVO_BENCH=OFF

# The program alone: the executable with its zarvo link and the libraries it loads.
build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target Zarvo

# The program, its tests and its benchmarks.
build-all: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

asan: deps $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The engine's tests run twice: optimised, then under the sanitizers.
test: build-all asan
	cd $(BUILD) && $(CTEST)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST)

# The tests of the engine, its readers and the command-line tool under ThreadSanitizer (windows
# stay out: Qt itself is not built for it).
TSAN_LABELS = platform|index|search|languages|describe|plansearch|models|app|searchflow|cli
tsan: deps $(TSAN_BUILD)/build.ninja
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target Zarvo $(patsubst %,zarvo_%_tests,$(subst |, ,$(TSAN_LABELS)))
	cd $(TSAN_BUILD) && TSAN_OPTIONS=second_deadlock_stack=1 $(CTEST) -L '^($(TSAN_LABELS))$$'

# Without ARGS: the application in the foreground (Ctrl-C saves and quits). With ARGS: the
# command-line tool, which asks the running application first, else searches the saved index.
run: build
	@if [ -z "$(ARGS)" ]; then exec $(BUILD)/Zarvo; else exec $(BUILD)/zarvo $(ARGS); fi

# The program, its libraries, the zarvo command and the desktop's menu entry, below PREFIX.
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

# The benchmarks that run the application or the tool share one home-sized tree, made once; the
# comparison with plocate runs on trees three and six times its size too.
bench: build-all
	@[ -d "$(BENCH_TREE)" ] || python3 bench/make-home-tree.py "$(BENCH_TREE)" 1000000
	@[ -d "$(BENCH_TREE_3M)" ] || python3 bench/make-home-tree.py "$(BENCH_TREE_3M)" 3000000
	@[ -d "$(BENCH_TREE_6M)" ] || python3 bench/make-home-tree.py "$(BENCH_TREE_6M)" 6000000
	@for b in $(BUILD)/bench/*_bench; do \
	  case $$(basename $$b) in rest_bench|unwatched_bench) set -- "$(BENCH_TREE)";; *) set --;; esac; \
	  echo "== $$b $$*"; $$b "$$@" || exit 1; done
	ZARVO_COMPARE_TREES="$(BENCH_TREE) $(BENCH_TREE_3M) $(BENCH_TREE_6M)" bench/compare-cli.sh $(BUILD)
	ZARVO_START_TREE="$(BENCH_TREE)" bench/compare-start.sh $(BUILD)
	ZARVO_DESCRIBE_TREE="$(BENCH_TREE)" bench/describe-app.sh $(BUILD)
	ZARVO_COMPARE_TREE="$(BENCH_TREE)" bench/heavy-requests.sh $(BUILD)
	ZARVO_COMPARE_TREE="$(BENCH_TREE_3M)" bench/many-clients.sh $(BUILD)

fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DZARVO_FUZZ=ON -DZARVO_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	@for f in $(FUZZ_BUILD)/fuzz/*_fuzz; do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$(basename $$f); \
	  echo "== $$f for $(FUZZ_SECONDS) s"; \
	  $$f -max_total_time=$(FUZZ_SECONDS) $(FUZZ_BUILD)/corpus/$$(basename $$f) || exit 1; \
	done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(FUZZ_BUILD)

#include "cmd/vorn/run.hpp"

int main(int argc, char** argv) { return vorn::cmd::Main(argc, argv); }

#!/usr/bin/env bash
# Gradescope runs this once, as root, when it builds the autograder's image (choose the Ubuntu
# 24.04 base image: the build wants CMake 3.25 or later). It installs what amulet-grade needs and
# builds it from the project's sources, which the upload put in /autograder/source.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends ca-certificates cmake g++ make pkg-config \
  nlohmann-json3-dev libcli11-dev libseccomp-dev libclang-14-dev bubblewrap lld
cmake -S /autograder/source -B /autograder/build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DAMULET_TOOLS=ON
cmake --build /autograder/build --target amulet-grade -j "$(nproc)"

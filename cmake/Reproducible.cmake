# SPDX-License-Identifier: Apache-2.0
# The same sources give the same files from any folder: paths in debug information and in
# __FILE__ name the source tree as "." and the build tree as "build", not where either lies.
# The build tree comes last so that it wins where it lies inside the source tree.
add_compile_options("-ffile-prefix-map=${PROJECT_SOURCE_DIR}=."
                    "-ffile-prefix-map=${PROJECT_BINARY_DIR}=build")

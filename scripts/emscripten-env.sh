# Sourced before Emscripten runs. Debian's emcc loads the acorn parser from
# Debian's node modules, which a node other than Debian's (NodeSource's, say)
# does not look in: it stops with "Cannot find module 'acorn'".
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

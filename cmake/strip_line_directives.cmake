# Writes OUTPUT: INPUT without the `#line N "FILE"` lines that amulet-splice puts around what it
# splices in, so that a spliced source reads as if written by hand.
file(READ "${INPUT}" text)
string(REGEX REPLACE "^#line [0-9]+ \"[^\"\n]*\"\n" "" text "${text}")
string(REGEX REPLACE "\n#line [0-9]+ \"[^\"\n]*\"\n" "\n" text "${text}")
file(WRITE "${OUTPUT}" "${text}")

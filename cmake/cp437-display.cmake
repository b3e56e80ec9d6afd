# SPDX-License-Identifier: GPL-3.0-or-later
# Shows a file written in code page 437 on a UTF-8 terminal: 7PLUS is a DOS program, and
# the bytes of its lines above 127 stand for the characters of that code page there. For
# display only; the file is read, never changed.
#   include(cp437-display.cmake)  cp437_display(<file> <variable>)

# The characters of code page 437 that are not printable ASCII (tab, line feed and
# carriage return keep their work), by byte value in hex.
set(cp437_glyphs
  01=☺ 02=☻ 03=♥ 04=♦ 05=♣ 06=♠ 07=• 08=◘
  0b=♂ 0c=♀ 0e=♫ 0f=☼ 10=► 11=◄ 12=↕ 13=‼
  14=¶ 15=§ 16=▬ 17=↨ 18=↑ 19=↓ 1a=→ 1b=←
  1c=∟ 1d=↔ 1e=▲ 1f=▼ 7f=⌂ 80=Ç 81=ü 82=é
  83=â 84=ä 85=à 86=å 87=ç 88=ê 89=ë 8a=è
  8b=ï 8c=î 8d=ì 8e=Ä 8f=Å 90=É 91=æ 92=Æ
  93=ô 94=ö 95=ò 96=û 97=ù 98=ÿ 99=Ö 9a=Ü
  9b=¢ 9c=£ 9d=¥ 9e=₧ 9f=ƒ a0=á a1=í a2=ó
  a3=ú a4=ñ a5=Ñ a6=ª a7=º a8=¿ a9=⌐ aa=¬
  ab=½ ac=¼ ad=¡ ae=« af=» b0=░ b1=▒ b2=▓
  b3=│ b4=┤ b5=╡ b6=╢ b7=╖ b8=╕ b9=╣ ba=║
  bb=╗ bc=╝ bd=╜ be=╛ bf=┐ c0=└ c1=┴ c2=┬
  c3=├ c4=─ c5=┼ c6=╞ c7=╟ c8=╚ c9=╔ ca=╩
  cb=╦ cc=╠ cd=═ ce=╬ cf=╧ d0=╨ d1=╤ d2=╥
  d3=╙ d4=╘ d5=╒ d6=╓ d7=╫ d8=╪ d9=┘ da=┌
  db=█ dc=▄ dd=▌ de=▐ df=▀ e0=α e1=ß e2=Γ
  e3=π e4=Σ e5=σ e6=µ e7=τ e8=Φ e9=Θ ea=Ω
  eb=δ ec=∞ ed=φ ee=ε ef=∩ f0=≡ f1=± f2=≥
  f3=≤ f4=⌠ f5=⌡ f6=÷ f7=≈ f8=° f9=∙ fa=·
  fb=√ fc=ⁿ fd=² fe=■ ff= 
)

# Sets <variable> to the text of <file> as code page 437 shows it, in UTF-8. Each byte
# is taken as a token <xx> of its hex value and replaced by its character; '<' and '>'
# go last, so that no character put in can form a token of its own.
function(cp437_display file variable)
  file(READ "${file}" hex HEX)
  string(REGEX REPLACE "(..)" "<\\1>" text "${hex}")
  string(REPLACE "<0d>" "" text "${text}")
  string(REPLACE "<0a>" "\n" text "${text}")
  string(REPLACE "<09>" "\t" text "${text}")
  string(REPLACE "<00>" " " text "${text}")
  foreach(entry IN LISTS cp437_glyphs)
    string(SUBSTRING "${entry}" 0 2 code)
    string(SUBSTRING "${entry}" 3 -1 glyph)
    string(REPLACE "<${code}>" "${glyph}" text "${text}")
  endforeach()
  foreach(byte RANGE 32 126)
    if(NOT byte EQUAL 60 AND NOT byte EQUAL 62)
      cp437_replace_ascii(${byte})
    endif()
  endforeach()
  cp437_replace_ascii(60)
  cp437_replace_ascii(62)
  set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# Within cp437_display: the token of one printable ASCII byte becomes the byte.
macro(cp437_replace_ascii byte)
  math(EXPR code "${byte}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${code}" 2 -1 code)
  string(ASCII ${byte} character)
  string(REPLACE "<${code}>" "${character}" text "${text}")
endmacro()

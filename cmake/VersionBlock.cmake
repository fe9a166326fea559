# Placeholder: embeds the program's version block into an executable (filled in with the reader).
function(hazewright_embed_version target)
endfunction()

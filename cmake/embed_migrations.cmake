# Writes a C++ source that holds every migrations/*.sql file as a string, in file-name order.
# Inputs: DIR (the folder with the .sql files), OUT (the .cpp to write).
file(GLOB files ${DIR}/*.sql)
list(SORT files)
set(body "// Generated at build time from core/index/migrations/*.sql. Do not edit.\n#include \"core/index/embedded_migrations.h\"\n\nnamespace core::index {\n\nconst std::vector<EmbeddedMigration>& embedded_migrations() {\n  static const std::vector<EmbeddedMigration> kMigrations = {\n")
foreach(f ${files})
  get_filename_component(name ${f} NAME_WE)
  file(READ ${f} sql)
  string(APPEND body "      {\"${name}\", R\"lumarq_sql(${sql})lumarq_sql\"},\n")
endforeach()
string(APPEND body "  };\n  return kMigrations;\n}\n\n}  // namespace core::index\n")
file(WRITE ${OUT}.tmp "${body}")
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
